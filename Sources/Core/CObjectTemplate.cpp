// Run-time templates: their data records, their filing in the parent, and the expansion of a template into
// an object created from it.
#include "Core/CObjectTemplate.h"

#include "Core/CObject.h"
#include "Core/CSchemeData.h"

namespace qel {

CSchemeStringTable::~CSchemeStringTable() {
    if (!isBorrowed && block != nullptr) poolFree(const_cast<uint8_t*>(block));
}

void CSchemeStringTable::release() {
    if (refCount > 1) {
        --refCount;
        return;
    }
    delete this;
}

void CObjectTemplateData::setStrings(CSchemeStringTable* table) {
    if (table != nullptr) table->addRef();
    if (strings != nullptr) strings->release();
    strings = table;
}

void CObject::setTemplateData(CObjectTemplateData* data) {
    if (data == templateData) return;
    delete templateData;
    templateData = data;
}

void CObject::registerTemplate(CObject* child) {
    if (child == nullptr || child->templateData == nullptr) return;
    templates.getOrAdd(child->getShortName())->value = child;
}

CErrorTrace* CObject::expandTemplateBody(bool childrenStep) {
    // An instance takes its class from the template's root tag (addChild); the body adds the root node's
    // attributes (init) or its children (buildChilds). A template without a body (declared by code) adds
    // nothing.
    const CObjectTemplateData* data = sourceTemplate != nullptr ? sourceTemplate->templateData : nullptr;
    if (data == nullptr || data->body == nullptr || data->strings == nullptr) return nullptr;
    CSchemeCursor cursor(data->body, data->bodySize);
    return passErrorContext(buildNode(this, cursor, data->strings, data->bodyIsReference, false, true,
                                      childrenStep, !childrenStep),
                            QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
