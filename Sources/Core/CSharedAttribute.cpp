#include "Core/CSharedAttribute.h"

#include "Core/CClassRegistry.h"
#include "Core/CEventParams.h"

namespace qel {

void CSharedAttributeListener::handleUpdate(const CUpdateItem* /*item*/)
{
    CSharedAttribute* object = owner;
    if (object == nullptr)
        return;
    CEventParams params;
    object->runEventBridged(object->getFullName(), CString("update"), params);
}

CSharedAttribute::CSharedAttribute() : listener(this) {}

CSharedAttribute::~CSharedAttribute()
{
    // No notification may reach this object once its own parts start going.
    listener.listenTo(nullptr, nullptr);
}

CObject* CSharedAttribute::create()
{
    return createObject<CSharedAttribute>();
}

void CSharedAttribute::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("update"), &CSharedAttribute::onUpdateThunk);
}

CErrorTrace* CSharedAttribute::init()
{
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());

    const CString storageType = getAttrString("storage-type");
    if (storageType == "local")
        store = getAppDataLocal();
    else if (storageType == "group")
        store = getAppDataGroup();
    else if (storageType == "global")
        store = getAppDataGlobal();
    else
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CSharedAttribute_init_InvalidStorageType Invalid storage type "
                                       "\"%1\" specified."),
                               storageType);

    attributeName = getAttrString("attribute");
    if (attributeName.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CSharedAttribute_init_NoAttribute No attached attribute name "
                                       "specified."));

    dataName = getAttrString("data-name");
    if (dataName.isEmpty())
        dataName = getShortName();
    defaultValue = getAttrString("def-value");

    listener.listenTo(store, &dataName);

    if (CErrorTrace* error = onUpdate())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

void CSharedAttribute::unlistenAll()
{
    listener.listenTo(nullptr, nullptr);
    CObject::unlistenAll();
}

CErrorTrace* CSharedAttribute::onUpdate()
{
    // The stored text is data from a file: it is set as it is, never expanded as brace references.
    const CString value = CAppData::readString(store, dataName, defaultValue);
    if (CErrorTrace* error = setAttrStringUnexpanded(attributeName, value, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CSharedAttribute::storeValue(const CString& text)
{
    CAppData::writeString(store, dataName, text, this);
    return nullptr;
}

}  // namespace qel
